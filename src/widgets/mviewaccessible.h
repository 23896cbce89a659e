#pragma once

// Makes the thumbnail grid known to screen readers: the grid is a table whose
// children are its cells, each named by the grid's cell description (the
// owner's, or the photo's pixel size). Each grid calls it as it is made; the
// first call counts.
void installGridAccessibility();
