/* Placeholder: filled in by its own change. */
typedef int quorvel_png_guard_placeholder;
