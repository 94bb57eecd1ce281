#pragma once
// The text of the dvk::Error a call raises, after checking its kind; a failure when none is raised.
#include <gtest/gtest.h>

#include <string>

#include "text/Error.h"

namespace dvk::testing {

template <class Call>
std::string errorText(Call&& call, ErrorKind kind)
{
    try {
        call();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        return e.what();
    }
    ADD_FAILURE() << "no error raised";
    return "<no error raised>";
}

}  // namespace dvk::testing
