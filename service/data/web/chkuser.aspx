<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>系统提示</title><link rel="stylesheet" href="/style.css">
<style>body { margin: 10px 14px; }</style></head>
<body><h1>帐号受限</h1><p>帐号 <b id="user"></b> 暂时不能登录本站。</p><p class="note">如有疑问，请联系客服。本页由本机服务提供。</p>
<script>document.getElementById('user').textContent = new URLSearchParams(location.search).get('useridx') || '';</script>
</body></html>
