// placeholder until the component gets code
namespace zelvanor_launcher_native {}
