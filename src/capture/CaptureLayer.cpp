// Placeholder translation unit: the layer's library exists before its first class.
namespace orvel {}
