#pragma once
// What a host open gave, for tests that need it to have opened: the value,
// or an empty one after a failure that names the error.

#include <gtest/gtest.h>

#include <utility>

#include "host/host_error.h"

namespace host_test {

template <class T>
T opened(host::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << "cannot open: " << result.error().message;
    return T{};
  }
  return std::move(*result);
}

}  // namespace host_test
