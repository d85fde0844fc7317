#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// The maker's internet endpoints. The defaults name hosts under the reserved ".invalid"
// domain and an address of the documentation range 192.0.2.0/24, so an unconfigured
// launcher can never reach a stranger's machine; the application sets the real values
// from its settings file, and tests point them at the simulator.
struct Endpoints {
    std::string discoveryHost = "discovery.vortiq.invalid";
    std::string fallbackDiscoveryAddress = "192.0.2.10";
    std::string relayHost = "relay.vortiq.invalid";
    std::string addressServerHost = "address.vortiq.invalid";
    std::string downloadHost = "download.vortiq.invalid";
    std::string downloadHostHeader = "download.vortiq.invalid";
    std::string downloadReferer = "http://download.vortiq.invalid/";

    // The services' well-known ports. Real deployments keep these; tests move them to free
    // ports so that peers can run side by side.
    uint16_t discoveryPort = 500;
    uint16_t relayPort = 7576;
    uint16_t addressServerPort = 80;
    uint16_t downloadPort = 80;
};

// The endpoints in force for this process.
const Endpoints& GetEndpoints();
void SetEndpoints(const Endpoints& endpoints);

} // namespace vortiq
