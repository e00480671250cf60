// Anchor for the platform library.
namespace brivel::platform {}
