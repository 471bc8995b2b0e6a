using System;
using System.Collections.Generic;
using UnityEngine;
using Vorl;

// The whole flow in one MonoBehaviour: put it on a GameObject of the first
// scene and fill in the app's id and key. It initialises the SDK, logs the
// player in, lists the products, buys the one clicked, and shows every
// answer on screen. The game is started by the Epic launcher, which passes
// the exchange code (-AUTH_PASSWORD=) the login needs.
public sealed class VorlStoreDemo : MonoBehaviour
{
    public string appId = "";
    public string appKey = "";

    private readonly List<string> _lines = new List<string>();
    private Product[] _products = new Product[0];
    private bool _loggedIn;
    private Vector2 _scroll;

    // The parts of the answers' JSON this screen shows.
    [Serializable]
    private class Product
    {
        public string productId;
        public string productName;
        public string productDesc;
    }

    [Serializable]
    private class Catalogue
    {
        public Product[] productList;
    }

    [Serializable]
    private class Purchase
    {
        public string productId;
        public string orderId;
        public int status;
        public string outcome;
    }

    private void Start()
    {
        VorlSdk.SetLogHandler(OnSdkLog);
        // Purchases finished without a CallPay answer (an earlier run that
        // stopped mid-purchase, say) arrive here, usually after the login.
        VorlSdk.SetPurchaseListener(OnPurchaseSettledLater);
        // Blocks until the SDK has its configuration (a few seconds at most);
        // the answer comes in a later Update.
        VorlSdk.Init(appId, appKey, OnInit);
    }

    // Every answer, the listener and the log run inside this call, on the
    // main thread: they may use any Unity API.
    private void Update()
    {
        VorlSdk.Update();
    }

    private void OnApplicationQuit()
    {
        VorlSdk.Exit();
    }

    private void OnInit(VorlResult result)
    {
        Show("Init", result);
        if (result.IsOk) VorlSdk.Login(OnLogin);
    }

    private void OnLogin(VorlResult result)
    {
        Show("Login", result);
        if (!result.IsOk) return;
        _loggedIn = true;
        VorlSdk.QueryProducts(OnProducts);
    }

    private void OnProducts(VorlResult result)
    {
        Show("QueryProducts", result);
        if (result.IsOk) _products = JsonUtility.FromJson<Catalogue>(result.Data).productList ?? new Product[0];
    }

    private void OnPaid(VorlResult result)
    {
        Show("CallPay", result);
        Purchase purchase = result.Data.Length > 0 ? JsonUtility.FromJson<Purchase>(result.Data) : null;
        if (purchase == null || string.IsNullOrEmpty(purchase.outcome))
        {
            _lines.Add("  refused before the checkout: nothing was bought");
        }
        else if (purchase.outcome == VorlPurchaseOutcome.Paid)
        {
            _lines.Add("  bought " + purchase.productId + ": grant it now (order " + purchase.orderId + ")");
        }
        else if (purchase.outcome == VorlPurchaseOutcome.Unconfirmed)
        {
            _lines.Add("  paid, not confirmed yet: your purchase is on its way");
        }
        else
        {
            _lines.Add("  not bought (" + purchase.outcome + ")");
        }
    }

    private void OnPurchaseSettledLater(VorlResult result)
    {
        Show("purchase listener", result);
        if (result.Code == VorlCode.Ok)
        {
            Purchase purchase = JsonUtility.FromJson<Purchase>(result.Data);
            _lines.Add("  an earlier purchase of " + purchase.productId + " is confirmed: grant it now");
        }
    }

    private void OnSdkLog(VorlLogLevel level, string line)
    {
        if (level <= VorlLogLevel.Warning)
            Debug.LogWarning("vorlsdk: " + line);
        else
            Debug.Log("vorlsdk: " + line);
    }

    private void Show(string call, VorlResult result)
    {
        _lines.Add(call + ": " + result.Code + " " + result.Message);
    }

    private void OnGUI()
    {
        GUILayout.BeginArea(new Rect(10, 10, Screen.width - 20, Screen.height - 20));
        GUILayout.Label("vorlsdk " + (VorlSdk.IsLoggedIn ? "(logged in)" : VorlSdk.IsInitialized ? "(initialised)" : ""));
        if (_loggedIn)
        {
            foreach (Product product in _products)
            {
                if (GUILayout.Button("Buy " + product.productName + " (" + product.productId + ")"))
                    VorlSdk.CallPay(product.productId, "", OnPaid);
            }
        }
        _scroll = GUILayout.BeginScrollView(_scroll);
        foreach (string line in _lines)
            GUILayout.Label(line);
        GUILayout.EndScrollView();
        GUILayout.EndArea();
    }
}
