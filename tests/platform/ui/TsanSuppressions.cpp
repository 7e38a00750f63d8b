// Under ThreadSanitizer: the toolkit's own worker pool (image conversion while a style
// paints) synchronises with futexes the sanitizer cannot see, so its hand-offs read as
// races. Those frames lie wholly inside the toolkit's libraries; our threads do not.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n";
}
#endif
