// Case tables run as TEST_P, one fresh fixture per case: CaseName turns a
// case's `what` text into the test's name ("absent device" -> absent_device).
// `what` is a string literal in a written table, or a std::string in a table
// built from other tables (a row's name and a value).
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        const std::string what = info.param.what;
        std::string name;
        for (char ch : what) {
            bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            name += word ? ch : '_';
        }
        return name + "_" + std::to_string(info.index);
    }
};
