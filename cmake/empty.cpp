// Keeps a subsystem library well-formed while its folder has no sources yet.
