// The address at which other machines on the local network reach this one.
#ifndef POLLWICK_WINDOW_LAN_ADDRESS_H_
#define POLLWICK_WINDOW_LAN_ADDRESS_H_

#include <QString>

namespace pollwick {

// The first IPv4 address of an interface that is up and is not the
// loopback, as "192.168.1.20"; the empty text when there is none.
QString FirstLanAddress();

}  // namespace pollwick

#endif  // POLLWICK_WINDOW_LAN_ADDRESS_H_
