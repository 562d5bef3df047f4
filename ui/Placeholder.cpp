// Keeps tarnui non-empty until the window lands.
