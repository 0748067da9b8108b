// Included from its own folder only.
