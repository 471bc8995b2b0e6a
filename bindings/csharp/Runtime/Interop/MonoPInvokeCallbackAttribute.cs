using System;

namespace Vorl.Interop
{
    // IL2CPP compiles a managed method into a function native code may call
    // only when it carries an attribute of this name; it matches the name
    // alone, so the binding declares its own rather than depend on Unity.
    [AttributeUsage(AttributeTargets.Method)]
    internal sealed class MonoPInvokeCallbackAttribute : Attribute
    {
        public MonoPInvokeCallbackAttribute(Type delegateType)
        {
            DelegateType = delegateType;
        }

        public Type DelegateType { get; private set; }
    }
}
