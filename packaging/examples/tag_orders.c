/* An example host of the tag library: a program that lets its user tag orders of its own table,
 * lists the tagged ones and tags a row that has no record pointer by its position string. Build it
 * against the installed library with
 *
 *     cc tag_orders.c $(pkg-config --cflags --libs v_taglib) -o tag_orders
 *
 * It keeps the tags in TagFile_.TPS and TagFileP.TPS in the working directory. */
#include <stdio.h>
#include <string.h>
#include <v_taglib/v_taglib.h>

enum { ORDERS = 1 }; /* the host's number for its table of orders */

static void tag(int32_t order, const char* value) {
    SETTAG_(ORDERS, order, value, strlen(value));
}

int main(void) {
    int32_t user = 7; /* read by every later call: the tags are this user's */
    USRTAG_(&user);
    NEWTAG_(ORDERS); /* start without tags */

    tag(1042, "urgent");
    tag(1007, "urgent");
    tag(1011, "later");
    tag(1093, "urgent");
    CLRTAG_(ORDERS, 1042);
    printf("%d orders tagged, order 1007 %s\n", (int)CNTTAG_(ORDERS),
           GETTAG_(ORDERS, 1007) ? "among them" : "not");

    /* Value order, and orders of one value in the order they were tagged. */
    printf("by value:");
    for (int32_t order = FSTTAG_(ORDERS); order != 0; order = NXTTAG_(ORDERS)) printf(" %d", (int)order);
    printf("\n");

    /* A row without a record pointer is tagged by a position string, up to 256 characters. */
    const char* key = "2026-12-24 counter 3";
    NEWTAGPOS_(ORDERS);
    SETTAGPOS_(ORDERS, key, strlen(key), "urgent", 6);
    char position[256];
    size_t length = FSTTAGPOS_(ORDERS, position);
    while (length > 0 && position[length - 1] == ' ') --length; /* the stored position is blank-padded */
    printf("by position: %.*s\n", (int)length, position);
    return 0;
}
