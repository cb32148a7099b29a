// Test-only, for the syntax check on Linux: GNUstep's headers include this runtime header
// when blocks are on; the check calls nothing in it. Never part of a build.
#pragma once
