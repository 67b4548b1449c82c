// The shell smoke test's page. It records what the content security policy refuses and
// tries to run an inline script, which the policy must block.
window.violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.violations.push(e.violatedDirective);
});

const inline = document.createElement('script');
inline.textContent = 'window.inlineRan = true;';
document.head.appendChild(inline);

window.moduleRan = true;
