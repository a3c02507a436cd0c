// Stand-in for the development element until the pages are built.
export {};
