// Pictures of the whole screen for the README: with MORSELA_SCREENSHOTS=<dir>
// set, Screenshot(name) lets the window system draw everything and saves
// the screen as <dir>/<name> (ImageMagick's import); without it, nothing.
#pragma once

namespace testkit {

void Screenshot(const char* name);

}  // namespace testkit
