// A headless application for toolkit tests.
#pragma once

#include <memory>

#include "toolkit/driver/app.h"
#include "toolkit/driver/headless_driver.h"

namespace toolkit_test {

struct HeadlessApp {
  HeadlessApp() {
    auto owned = std::make_unique<toolkit::HeadlessDriver>();
    driver = owned.get();
    app = std::make_unique<toolkit::App>(std::move(owned));
  }
  // Borrowed: app owns the driver, so this is valid only while app lives. The constructor takes it
  // before moving ownership away.
  toolkit::HeadlessDriver* driver;
  std::unique_ptr<toolkit::App> app;
};

}  // namespace toolkit_test
