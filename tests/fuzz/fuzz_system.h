// The system the fuzz targets read into: the string library, an empty
// workspace and the selection model, with messages going nowhere.
#pragma once

void StartFuzzSystem();
