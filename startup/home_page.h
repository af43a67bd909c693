// `MaybeOpenHomePage`: the vendor's home page, opened on about one start in
// a hundred.
#ifndef POLLWICK_STARTUP_HOME_PAGE_H_
#define POLLWICK_STARTUP_HOME_PAGE_H_

#include <QString>
#include <functional>

namespace pollwick {

// Hands an address to the user's browser without waiting for it.
using OpenAddress = std::function<void(const QString& address)>;

// The address chosen when the program was built.
QString HomePageAddress();

// Draws n from 1 to 100 with a generator seeded from `seconds_since_midnight`
// and opens the home page through `open` when n is 7.
void MaybeOpenHomePage(int seconds_since_midnight, const OpenAddress& open);

}  // namespace pollwick

#endif  // POLLWICK_STARTUP_HOME_PAGE_H_
