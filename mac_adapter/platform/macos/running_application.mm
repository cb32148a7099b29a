// MacRunningApplication: the properties and the hide request of an NSRunningApplication.
#include "mac_adapter/platform/macos/running_application.h"

#include "mac_adapter/platform/macos/foundation_text.h"

namespace adapter {

std::optional<std::string> MacRunningApplication::bundleIdentifier() const {
  return optionalText(application_.bundleIdentifier);
}

std::optional<std::string> MacRunningApplication::localizedName() const {
  return optionalText(application_.localizedName);
}

std::optional<std::string> MacRunningApplication::bundlePath() const {
  return pathOf(application_.bundleURL);
}

std::int32_t MacRunningApplication::processIdentifier() const {
  return application_.processIdentifier;
}

ActivationPolicy MacRunningApplication::activationPolicy() const {
  switch (application_.activationPolicy) {
    case NSApplicationActivationPolicyRegular:
      return ActivationPolicy::regular;
    case NSApplicationActivationPolicyAccessory:
      return ActivationPolicy::accessory;
    case NSApplicationActivationPolicyProhibited:
      return ActivationPolicy::prohibited;
  }
  // A policy added after this was written is no regular one.
  return ActivationPolicy::prohibited;
}

bool MacRunningApplication::isHidden() const { return application_.hidden; }

bool MacRunningApplication::isTerminated() const { return application_.terminated; }

bool MacRunningApplication::hide() { return [application_ hide]; }

RunningApplicationRef wrapRunningApplication(id application) {
  if (![application isKindOfClass:[NSRunningApplication class]]) return nullptr;
  return std::make_shared<MacRunningApplication>(application);
}

std::vector<RunningApplicationRef> wrapRunningApplications(NSArray* applications) {
  std::vector<RunningApplicationRef> wrapped;
  wrapped.reserve(applications.count);
  for (id application in applications) {
    if (auto app = wrapRunningApplication(application)) wrapped.push_back(std::move(app));
  }
  return wrapped;
}

}  // namespace adapter
