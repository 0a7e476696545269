#pragma once
// The kit's compiled-in pictures live in a static library, whose resource code the linker would
// leave out unless something calls it: every component that shows a ":/" picture calls this
// first. Cheap after the first call.
void initKitResources();
