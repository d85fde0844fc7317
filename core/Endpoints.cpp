/*
 * Keeps the process-wide endpoints in a function-local static created on first use; SetEndpoints
 * overwrites it with a copy.
 */
#include "core/Endpoints.h"

namespace vortiq {
namespace {

Endpoints& Current() {
    static Endpoints endpoints;
    return endpoints;
}

} // namespace

const Endpoints& GetEndpoints() {
    return Current();
}

void SetEndpoints(const Endpoints& endpoints) {
    Current() = endpoints;
}

} // namespace vortiq
