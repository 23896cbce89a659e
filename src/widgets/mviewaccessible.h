#pragma once

// Makes the thumbnail grid known to screen readers: the grid is a table whose
// children are its cells, each named by the grid's cell description (the
// owner's, or the photo's pixel size). Called once, before the first window
// shows.
void installGridAccessibility();
