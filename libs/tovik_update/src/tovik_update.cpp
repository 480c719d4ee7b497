// placeholder until the component gets code
namespace tovik_update {}
