/* A plain C program that uses the tag library as any host would: it calls the exports in a
 * working directory of its own and checks what they answer. It never starts the run-time; the
 * clearing below runs its status window and event loop inside the library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tests/c_check.h"
#include "v_taglib/v_taglib.h"

static void tag(int16_t table, int32_t pointer, const char* value) {
    SETTAG_(table, pointer, value, strlen(value));
}

int main(void) {
    const char* tmp = getenv("TMPDIR");
    char dir[4096];
    snprintf(dir, sizeof dir, "%s/vq-chost-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("working directory");
        return 2;
    }

    int32_t user = 3;
    USRTAG_(&user);
    tag(1, 70, "b");
    tag(1, 30, "a");
    tag(1, 90, "b");
    tag(2, 10, "");
    CHECK(GETTAG_(1, 70) == 1);
    CHECK(GETTAG_(1, 71) == 0);
    CHECK(GETTAG_(0, 70) == 0);
    CHECK(CNTTAG_(1) == 3);

    CHECK(FSTTAG_(1) == 30);
    CHECK(NXTTAG_(1) == 70);
    CHECK(NXTTAG_(1) == 90);
    CHECK(NXTTAG_(1) == 0);
    CHECK(LSTTAG_(1) == 90);
    CHECK(PRVTAG_(1) == 70);

    RVSTAG_(1, 70, "", 0);
    RVSTAG_(1, 50, "c", 1);
    CLRTAG_(1, 30);
    CHECK(CNTTAG_(1) == 2);

    /* Tags of another user are not this user's. */
    user = 4;
    CHECK(GETTAG_(1, 90) == 0);
    CHECK(CNTTAG_(1) == 0);
    user = 3;

    /* Table 2 shares the file, so the clearing deletes one by one from its window's timer. */
    NEWTAG_(1);
    CHECK(CNTTAG_(1) == 0);
    CHECK(FSTTAG_(1) == 0);
    CHECK(GETTAG_(2, 10) == 1);
    /* Now the file holds table 2 alone and is emptied at once. */
    NEWTAG_(2);
    CHECK(GETTAG_(2, 10) == 0);

    char out[256];
    SETTAGPOS_(1, "Key 1", 5, "x", 1);
    SETTAGPOS_(1, "Key 0", 5, "y", 1);
    CHECK(GETTAGPOS_(1, "Key 1   ", 8) == 1);
    CHECK(CNTTAGPOS_(1) == 2);
    CHECK(FSTTAGPOS_(1, out) == 256 && memcmp(out, "Key 1 ", 6) == 0 && out[255] == ' ');
    CHECK(NXTTAGPOS_(1, out) == 256 && memcmp(out, "Key 0 ", 6) == 0);
    CHECK(NXTTAGPOS_(1, out) == 0);
    CLRTAGPOS_(1, "Key 1", 5);
    RVSTAGPOS_(1, "Key 2", 5, "", 0);
    CHECK(CNTTAGPOS_(1) == 2);
    NEWTAGPOS_(1);
    CHECK(CNTTAGPOS_(1) == 0);

    /* The walks left the pointer file open; what SQLite keeps beside it goes too. */
    const char* files[] = {"TagFile_.TPS", "TagFile_.TPS-wal", "TagFile_.TPS-shm",
                           "TagFileP.TPS", "TagFileP.TPS-wal", "TagFileP.TPS-shm"};
    for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) unlink(files[i]);
    if (chdir("/") == 0) rmdir(dir);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
