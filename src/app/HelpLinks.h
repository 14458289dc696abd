#pragma once

// The pages of the Help menu, in one place. Until the project has a site of its own they are
// pages of the bundled manual; a packager points them elsewhere at configure time with
// -DORLAVONIX_WEBSITE_URL=..., -DORLAVONIX_FORUM_URL=... and -DORLAVONIX_FAQ_URL=...

#include <string>

namespace orlavonix {

struct THelpLinks {
  std::string Manual, Website, Forum, Faq;
};

// ProgramDir ends in "/"; the manual lives in "manual/" beside the program.
THelpLinks HelpLinksFor(const std::string& ProgramDir);

} // namespace orlavonix
