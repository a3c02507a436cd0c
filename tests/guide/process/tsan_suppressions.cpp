// The same as the program's own (main/permission_guide/main.cpp): what fontconfig and Pango
// do on Pango's own threads is not checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so.1\n"
           "mutex:libpangoft2-1.0.so.0\n";
}
#endif
