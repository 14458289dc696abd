/*
 * Builds the Help menu targets as file addresses under the manual folder beside the program. The
 * website, forum and FAQ entries use the address set at build time when one is given, and a manual
 * page otherwise.
 */
#include "app/HelpLinks.h"

#ifndef ORLAVONIX_WEBSITE_URL
#define ORLAVONIX_WEBSITE_URL ""
#endif
#ifndef ORLAVONIX_FORUM_URL
#define ORLAVONIX_FORUM_URL ""
#endif
#ifndef ORLAVONIX_FAQ_URL
#define ORLAVONIX_FAQ_URL ""
#endif

namespace orlavonix {

THelpLinks HelpLinksFor(const std::string& ProgramDir) {
  const std::string Manual = "file://" + ProgramDir + "manual/";
  auto Or = [&](const char* Configured, const char* Page) {
    return *Configured ? std::string(Configured) : Manual + Page;
  };
  return {Manual + "default.htm", Or(ORLAVONIX_WEBSITE_URL, "default.htm"),
          Or(ORLAVONIX_FORUM_URL, "troubleshooting.htm#help"),
          Or(ORLAVONIX_FAQ_URL, "troubleshooting.htm")};
}

} // namespace orlavonix
