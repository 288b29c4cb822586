/* An example host of the match engines: a program that filters records of its own by what a user
 * typed into a search form, by the same rules as the customer search. Build it against the
 * installed library with
 *
 *     cc match_customers.c $(pkg-config --cflags --libs v_qbe) -o match_customers */
#include <stdio.h>
#include <string.h>
#include <v_qbe/v_qbe.h>

struct customer {
    const char* name;
    double sales;
};

int main(void) {
    const struct customer customers[] = {{"Smith", 1200}, {"smythe", 80}, {"Jones", 450}, {"Smithers", 3000}};
    const char* typed = "SMI"; /* criteria in upper case match case-blind */
    double more_than = 1000;

    for (size_t i = 0; i < sizeof customers / sizeof customers[0]; ++i) {
        char name[21]; /* a work copy of the field, blank-padded as records keep it */
        snprintf(name, sizeof name, "%-20s", customers[i].name);
        if (MATCHSTRING_(QBE_BEGINSWITH, name, 20, typed, strlen(typed), NULL, 0) &&
            MATCHNUMBER_(QBE_MORETHAN, &customers[i].sales, &more_than, NULL))
            printf("%s %.2f\n", customers[i].name, customers[i].sales);
    }
    return 0;
}
