#pragma once

// The firmware table compiled into the application from tarnwick-firmware.syx.
// The build checks its framing before it is embedded (tarnwick-embed-firmware).
extern const unsigned char embeddedFirmwareTable[];
extern const int embeddedFirmwareTableSize;
