// The consumer's own header of this name: a package header that reaches it instead of its own
// sibling under quorvel/ fails the build here.
#error "the consumer's own png/failure.h was included in place of the package's"
