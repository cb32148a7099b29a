// MacRunningApplication: one NSRunningApplication behind the RunningApplication interface.
#pragma once

#import <AppKit/AppKit.h>

#include <vector>

#include "mac_adapter/workspace.h"

namespace adapter {

/// An application as AppKit reports it. Its properties are read on the main thread only;
/// the wrapper itself may be released anywhere.
class MacRunningApplication final : public RunningApplication {
 public:
  explicit MacRunningApplication(NSRunningApplication* application) : application_(application) {}

  std::optional<std::string> bundleIdentifier() const override;
  std::optional<std::string> localizedName() const override;
  std::optional<std::string> bundlePath() const override;
  std::int32_t processIdentifier() const override;
  ActivationPolicy activationPolicy() const override;
  bool isHidden() const override;
  bool isTerminated() const override;
  bool hide() override;

 private:
  NSRunningApplication* application_;
};

/// `application` behind the interface; null for nil or for another kind of object.
RunningApplicationRef wrapRunningApplication(id application);

/// Every application of `applications`, in their order.
std::vector<RunningApplicationRef> wrapRunningApplications(NSArray* applications);

}  // namespace adapter
