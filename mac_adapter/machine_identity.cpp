// MachineIdentity: the platform UUID with its failure rules.
#include "mac_adapter/machine_identity.h"

namespace adapter::MachineIdentity {

std::string platformUUID(Workspace& workspace) {
  PlatformUUIDReading reading = workspace.readPlatformUUID();
  if (!reading.serviceFound) {
    throw AdapterFailure(FailureCode::machineIdUnavailable,
                         "IOPlatformExpertDevice was not found.");
  }
  if (!reading.uuid || reading.uuid->empty()) {
    throw AdapterFailure(FailureCode::machineIdUnavailable, "IOPlatformUUID was not readable.");
  }
  return std::move(*reading.uuid);
}

}  // namespace adapter::MachineIdentity
