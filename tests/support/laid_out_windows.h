#pragma once
// A test of the Qt view over the program's own layouts: the windows are built as
// laid out and hidden, without their event bindings (so no service request runs),
// and every window is gone again after each test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "program.h"
#include "runtime/layout.h"
#include "runtime/qt/qt_backend.h"
#include "runtime/runtime.h"
#include "runtime/services.h"

namespace testing_support {

class LaidOutWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime.set_backend(rt::qt::installed());
    program::register_routines();
    runtime.set_layout_source([](const std::string& name) -> std::optional<std::string> {
      const rt::Bytes* bytes = rt::resource("layouts/" + name + ".json");
      if (!bytes) return std::nullopt;
      auto doc = nlohmann::json::parse(std::string(bytes->begin(), bytes->end()));
      doc.erase("events");
      doc["visible"] = false;
      return doc.dump();
    });
  }
  void TearDown() override {
    for (auto& w : rt::live_windows()) rt::destroy_window(*w);
    rt::qt::installed()->forget_all();
  }
  rt::Services runtime;
};

}  // namespace testing_support
