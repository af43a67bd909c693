/*
 * Goes through the interfaces in the order Qt lists them and returns the first IPv4 address of one
 * that is up and not a loopback.
 */
#include "window/lan_address.h"

#include <QNetworkInterface>

namespace pollwick {

QString FirstLanAddress() {
  for (const QNetworkInterface& interface :
       QNetworkInterface::allInterfaces()) {
    const auto flags = interface.flags();
    if (!(flags & QNetworkInterface::IsUp) ||
        (flags & QNetworkInterface::IsLoopBack)) {
      continue;
    }
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      const QHostAddress address = entry.ip();
      // IPv6 entries are passed over, and so is a loopback address found on another interface.
      if (address.protocol() == QAbstractSocket::IPv4Protocol &&
          !address.isLoopback()) {
        return address.toString();
      }
    }
  }
  return {};
}

}  // namespace pollwick
