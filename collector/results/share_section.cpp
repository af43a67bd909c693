/*
 * Writes the share section: a read-only box with the survey address, a Copy button that starts
 * hidden, a QR code of the address when it fits, and a script tag loading kShareScriptPath, whose
 * text ShareScript returns for the server to serve. The button reaches its box and status
 * paragraph through the data-copy and data-told ids that the script reads.
 */
#include "collector/results/share_section.h"

#include "collector/results/qr_svg.h"
#include "collector/results/web_text.h"

namespace pollwick {
namespace {

// The button is unhidden only here, so it appears only when the script runs. When the clipboard
// write throws, the box is already selected, so execCommand('copy') copies the selection; if that
// fails too, the message says how to copy by hand.
constexpr std::string_view kScript =
    R"js(// Copy buttons of the survey addresses.
for (const button of document.querySelectorAll('button[data-copy]')) {
  const box = document.getElementById(button.dataset.copy);
  const told = document.getElementById(button.dataset.told);
  box.addEventListener('focus', () => box.select());
  button.hidden = false;
  button.addEventListener('click', async () => {
    box.focus();
    box.select();
    let copied;
    try {
      await navigator.clipboard.writeText(box.value);
      copied = true;
    } catch {
      copied = document.execCommand('copy');
    }
    told.textContent = copied ? 'Copied.' : 'Selected: copy it from the menu.';
  });
}
)js";

}  // namespace

std::string_view ShareScript() { return kScript; }

void AppendShareSection(std::string& out, std::string_view address) {
  out +=
      "<section class=\"share\" aria-labelledby=\"share\">\n"
      "<h2 id=\"share\">Share the survey</h2>\n";
  // With no address nothing can be copied or encoded, so the section ends here and the script tag
  // is left out too.
  if (address.empty()) {
    out +=
        "<p class=\"muted\">The request named no host, so the survey's "
        "address is unknown here; start serve with --public-url to show "
        "it.</p>\n</section>\n";
    return;
  }
  out +=
      "<div class=\"share-box\"><div class=\"share-text\">"
      "<label for=\"survey-address\">The address respondents open</label>"
      "<div class=\"copy\"><input id=\"survey-address\" type=\"text\" "
      "readonly value=\"";
  AppendHtml(out, address);
  out +=
      "\"><button type=\"button\" data-copy=\"survey-address\" "
      "data-told=\"copy-told\" hidden>Copy</button></div>"
      "<p id=\"copy-told\" class=\"muted\" role=\"status\"></p>";
  // EncodeQr gives nothing when the address does not fit; either branch closes the share-text div,
  // and the next line closes share-box.
  const std::optional<QrModules> code = EncodeQr(address);
  if (code) {
    out +=
        "<p class=\"muted\">Or let them scan the code with a phone's "
        "camera.</p></div>";
    out += QrSvg(*code, "QR code of " + std::string(address));
  } else {
    out +=
        "<p class=\"muted\">The address is too long for a QR code.</p>"
        "</div>";
  }
  out += "</div>\n<script src=\"";
  out += kShareScriptPath;
  out += "\" defer></script>\n</section>\n";
}

}  // namespace pollwick
