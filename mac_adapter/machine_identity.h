// MachineIdentity: the machine's hardware identifier and its two failures.
#pragma once

#include <string>

#include "mac_adapter/workspace.h"

namespace adapter::MachineIdentity {

/// The platform UUID exactly as the platform holds it, read afresh on every call. Throws
/// AdapterFailure machineIdUnavailable "IOPlatformExpertDevice was not found." when the
/// identity service is missing, and "IOPlatformUUID was not readable." when the value is
/// missing, not text or empty. Any thread.
std::string platformUUID(Workspace& workspace);

}  // namespace adapter::MachineIdentity
