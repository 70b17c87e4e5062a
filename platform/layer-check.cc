// The main program of a layer's link check (CMakeLists.txt): the layer's
// objects are linked whole, so none of its calls may go unresolved.
int main()
{
    return 0;
}
