// Where the launcher is put together: each layer's seams are connected to the layers
// that own the answers, once, before the start-up sequence runs.
#pragma once

namespace launcher {

void connectLayers();

}  // namespace launcher
