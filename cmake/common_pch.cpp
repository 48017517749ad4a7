// The object that carries the libraries' shared precompiled header (see Tavrin.cmake).
