#pragma once

// The platform layer: each service is an interface in its own subfolder (audio/, screen/, ...)
// with a real backend and a virtual backend; the backend is chosen at start-up.
