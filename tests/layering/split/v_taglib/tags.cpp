// A unit of the tag library.
