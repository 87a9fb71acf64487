// Case tables run as TEST_P, one fresh fixture per case: CaseName turns a
// case's `what` text into the test's name ("absent device" -> absent_device).
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
    template <typename Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name;
        for (const char* p = info.param.what; *p; ++p) {
            char ch = *p;
            bool word = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
            name += word ? ch : '_';
        }
        return name + "_" + std::to_string(info.index);
    }
};
