// Customers made for a test: a row with a plain value for every field the test leaves out, and
// adding rows to the customer file in one batch, in the order given.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit.h"
#include "app/program.h"
#include "v_taglib/tagfiles.h"

struct CustomerRow {
    std::string last{}, first = "Ann", city = "Springfield", state = "IL";
    int64_t phone = 2175550100;
    int32_t birthday = rt::date(1, 2, 1960);
    int64_t sales = 123450;  // in cents
    std::string sex = "Female";
    uint8_t retired = 0;
    std::string comments{};
    std::string zip = "62701";
};

// Numbers them on from the highest one there; returns their record pointers. The tags are this
// file's from then on.
inline std::vector<int32_t> AddCustomers(const std::vector<CustomerRow>& rows) {
    OPENORCREATE(CUSTOMER);
    CUSTOMER.stream();
    std::vector<int32_t> pointers;
    int32_t no = CUSTOMER.records();
    for (const CustomerRow& c : rows) {
        rt::clear_record(&CUS, CUSTOMER.def().fields);
        CUS.COMMENTS = c.comments;
        CUS.NO = ++no;
        CUS.LNAME = c.last;
        CUS.FNAME = c.first;
        CUS.CITY = c.city;
        CUS.STATE = c.state;
        CUS.ZIP = c.zip;
        CUS.PHONE.set(c.phone);
        CUS.BIRTHDAY = c.birthday;
        CUS.SALES.set(c.sales);
        CUS.SEX = c.sex;
        CUS.RETIRED = c.retired;
        CUSTOMER.add();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        pointers.push_back(CUSTOMER.pointer());
    }
    CUSTOMER.flush();
    TagsBelongTo(1, CUSTOMER.identity());  // the tags a test sets are this file's
    CUSTOMER.close();
    return pointers;
}
