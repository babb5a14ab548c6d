// The window icon, compiled in: 256 x 256 pixels, RGBA, 8 bits a channel.
#ifndef KELVRA_SHELL_ICON_H_
#define KELVRA_SHELL_ICON_H_

#include <cstdint>
#include <span>

namespace kelvra::shell {

std::span<const uint8_t> WindowIconRgba();

}  // namespace kelvra::shell

#endif  // KELVRA_SHELL_ICON_H_
