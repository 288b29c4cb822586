/* A plain C program that matches by the library's rules: the header must serve C as it is, with
 * the constants under their QBE_ names. */
#include <stdio.h>
#include <string.h>

#include "tests/c_check.h"
#include "v_qbe/v_qbe.h"

int main(void) {
    char value[] = "Oakland   ";
    double sales = 150, from = 100, to = 200;

    CHECK(MATCHSTRING_(QBE_CONTAINS, value, strlen(value), "OAK", 3, NULL, 0) == 1);
    CHECK(strcmp(value, "OAKLAND   ") == 0);
    CHECK(MATCHSTRING_(QBE_BEGINSWITH, value, strlen(value), "OAX", 3, NULL, 0) == 0);
    /* The value is upper-cased, the criterion compared as given; a range's upper limit folds. */
    char name[] = "smith", davis[] = "Davis";
    CHECK(MATCHSTRING_(QBE_EQUALS, name, 5, "smith", 5, NULL, 0) == 0);
    CHECK(MATCHSTRING_(QBE_EQUALS, name, 5, "SMITH", 5, NULL, 0) == 1);
    CHECK(MATCHSTRING_(QBE_INSIDERANGE, davis, 5, "B", 1, "d", 1) == 1);
    CHECK(MATCHSTRING_(QBE_INSIDERANGE, davis, 5, "b", 1, "d", 1) == 0);
    CHECK(MATCHNUMBER_(QBE_INSIDERANGE, &sales, &from, &to) == 1);
    CHECK(MATCHTEXT_(QBE_NOTCONTAINS, "no comment", 10, "COMMENT", 7) == 0);
    CHECK(MATCHSYMBOL_(QBE_EQMTH) == 'm' && QBE_OPTION == 7);
    return failures ? 1 : 0;
}
