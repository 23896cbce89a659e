#pragma once

// Makes the custom controls known to screen readers: each label reports the
// role it plays (text, button, link, page tab, check box, radio button) and
// its caption as its name. Each label calls it as it is made; the first call
// counts.
void InstallControlsAccessibility();
