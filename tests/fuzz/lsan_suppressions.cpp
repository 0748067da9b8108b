// Leaks the sanitizer must not blame on the readers under test. The SVG
// rasteriser's libraries keep what they parse for the life of the process
// and never free it: fontconfig its configuration, libxml2 the values of the
// entities a document declares. Neither is ours to free.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libxml2.so\n";
}
