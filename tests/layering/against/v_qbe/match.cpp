// A unit of the match engines.
